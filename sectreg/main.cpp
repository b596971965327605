// Placeholder driver: the operations in their order.
#include "sectreg/ops.h"
#include "sectreg/report.h"
#include "sectreg/stops.h"

int main() {
    if (!fout.open(report_name)) stop(stop_reason::report_open);
    crat(1);
    read_fs();
    add_();
    read_fs();
    find01(1);
    find02(1);
    editor_(1);
    read_fs();
    fout.close();
    return 0;
}
