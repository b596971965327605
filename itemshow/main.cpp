// Shows the built-in shop item on one line and waits for a key.
#include <ostream>

#include "itemshow/shop.h"
#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/keys.h"
#include "platform/stdfds.h"
#include "platform/stdout.h"
#include "platform/usage.h"

namespace {
// Built before main runs. The lambda lets the name be copied byte by byte into the fixed array
// while the finished item stays const.
const shop st = [] {
    shop s{};
    const char* name = "Чемодан"_cp;
    // The loop stops before the NUL and copies none; shop s{} has zeroed the array, so after the 7
    // letters name[7] is already the terminator. Nothing checks the bound: a name may take at most
    // 49 bytes.
    for (int i = 0; name[i]; ++i) s.name[i] = name[i];
    s.code = 1584955;
    s.price = 953;
    return s;
}();

const char help_text[] =
    "Usage: itemshow\n"
    "       itemshow --help | --version\n"
    "\n"
    "Clears the screen, writes one built-in shop item (name, code and price) on one\n"
    "line to the standard output and waits for one key. Reads and writes no file;\n"
    "any other arguments are ignored. Written to a file, the line is code page 866\n"
    "text with a CR LF in front and no line end after it.\n"
    "\n"
    "Exit status: 0.\n"
    "\n"
    "Environment:\n"
    "  LC_ALL, LC_CTYPE, LANG  the terminal's character set\n"
    "  TERM                    dumb, empty or unset: the screen is not cleared\n"
    "\n"
    "Without a terminal the key is read from the standard input.\n";
}  // namespace

int main(int argc, char** argv) {
    // Comes first, so a help or version request neither clears the screen nor waits for a key.
    if (usage::answered(argc, argv, "itemshow", help_text)) return 0;
    // Precedes console::clear(), which may open /dev/tty: open takes the lowest free descriptor,
    // so with 0, 1 or 2 closed the terminal could land there.
    platform::open_standard_fds();
    console::clear();
    // The operator writes its line break first, so on a cleared terminal the item stands on the
    // second row.
    sout::stream(sout::channel::formatted) << st;
    keys::read_terminal_key();
    return 0;
}
