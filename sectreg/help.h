// The text of "sectreg --help".
#pragma once

extern const char help_text[];
