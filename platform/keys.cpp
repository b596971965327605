// Placeholder until the terminal layer lands.
#include "platform/keys.h"

#include <unistd.h>

namespace keys {
int read_key() {
    unsigned char c;
    return ::read(0, &c, 1) == 1 ? c : -1;
}
void wait_key() { read_key(); }
}  // namespace keys
