#pragma once

#include <string_view>

namespace vesk {

// A broken internal invariant: prints "assertion failed: <what>" to standard
// error and ends the program with status 101.
[[noreturn]] void invariant_failed(std::string_view what);

// A failed equality check, printed with both sides:
// "assertion `left == right` failed\n  left: <left>\n right: <right>".
[[noreturn]] void equality_failed(std::string_view left, std::string_view right);

// A failed inequality check (both sides equal), printed the same way:
// "assertion `left != right` failed\n  left: <left>\n right: <right>".
[[noreturn]] void inequality_failed(std::string_view left, std::string_view right);

// A broken invariant reported with its own message, printed unchanged; ends
// the program with status 101.
[[noreturn]] void stop_with_message(std::string_view message);

}  // namespace vesk

// `text` is the message after "assertion failed: ".
#define VESK_ASSERT(cond, text)             \
    do {                                    \
        if (!(cond))                        \
            ::vesk::invariant_failed(text); \
    } while (false)
