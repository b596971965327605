// Shows the built-in shop item on one line and waits for a key.
#include <ostream>

#include "itemshow/shop.h"
#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/keys.h"
#include "platform/stdfds.h"
#include "platform/stdout.h"

namespace {
const shop st = [] {
    shop s{};
    const char* name = "Чемодан"_cp;
    for (int i = 0; name[i]; ++i) s.name[i] = name[i];
    s.code = 1584955;
    s.price = 953;
    return s;
}();
}  // namespace

int main() {
    platform::open_standard_fds();
    console::clear();
    sout::stream(sout::channel::formatted) << st;
    keys::read_terminal_key();
    return 0;
}
