// The register program: builds the register from its data files, answers the queries, applies
// the corrections, and writes everything into the report; then offers to open the report.
#include <cstring>
#include <ostream>

#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/keys.h"
#include "platform/stdfds.h"
#include "platform/stdout.h"
#include "platform/usage.h"
#include "sectreg/closing.h"
#include "sectreg/filter.h"
#include "sectreg/folder_lock.h"
#include "sectreg/help.h"
#include "sectreg/ops.h"
#include "sectreg/report.h"
#include "sectreg/stops.h"

namespace {

// The closing question takes only y, Y, n and N; every other key is passed over. The end of
// the input counts as "no".
int answer() {
    for (;;) {
        const int key = keys::read_key();
        if (key < 0) return 'n';
        if (key == 'y' || key == 'Y' || key == 'n' || key == 'N') return key;
    }
}

}  // namespace

int main(int argc, char** params) {
    if (usage::answered(argc, params, "sectreg", help_text)) return 0;
    platform::open_standard_fds();
    file_stream::on_read_error(stop_on_read_error);
    console::clear();
    if (!lock_folder()) stop(stop_reason::folder_busy);
    if (!fout.open(report_name)) stop(stop_reason::report_open);

    int debug = 1;
    if (argc > 1) {
        std::ostream& out = sout::stream(sout::channel::formatted);
        filter_(params[1], 1);
        out << "PARAM = " << params[1] << "  " << '\n' << std::flush;
        if (std::strcmp(params[1], "-nodebug") == 0) debug = 0;
        out << "DEBUG = " << debug << '\n' << std::flush;
    }

    crat(debug);
    read_fs();
    add_();
    read_fs();
    find01(debug);
    find02(debug);
    editor_(debug);
    read_fs();
    if (!fout.close()) stop(stop_reason::report_write);
    report_written(report_name);

    console::textcolor(console::light_grey);
    console::write("\n");
    console::textcolor(console::green);
    console::write("\nОбработка данных успешно завершена!"_cp);
    console::textcolor(console::light_grey);
    console::write("\n");
    ask("\nОткрыть файл результатов? (Y/N)"_cp);

    const int key = answer();
    if (key == 'y' || key == 'Y') open_report(report_name);
    return 0;
}
