#pragma once

// The modes and times archives set: chmod's octal and symbolic modes, and
// the times touch is given, in -t's form and in the old MMDDhhmm[YY] form
// that archives of the 1980s use.

#include <ctime>
#include <sys/types.h>

namespace peelarc::noshell {

// The mode chmod's mode gives a file of mode current: octal (up to four
// digits) or symbolic clauses [ugoa]*[-+=][rwxXst|ugo]... joined by commas,
// where the bits a clause naming no one adds or takes away are limited by
// umask (= clears them all). *kept tells whether the umask kept a bit that
// such a "-" would have taken away, which chmod reports. Gives false for a
// mode that is neither.
bool apply_chmod_mode(const char* text, mode_t current, bool directory, mode_t umask, mode_t* result,
                      bool* kept = nullptr);

// Whether mode asks for a set-user-ID or set-group-ID file.
inline bool has_set_id(mode_t mode) { return (mode & 06000) != 0; }

// touch -t [[CC]YY]MMDDhhmm[.SS], in local time. Gives false for a stamp of another form.
bool parse_touch_stamp(const char* text, std::time_t* when);

// The old form, MMDDhhmm[YY] (YY from 69 is 19YY, below it 20YY; no YY:
// this year), in local time. Gives false for another form.
bool parse_old_touch_time(const char* text, std::time_t now, std::time_t* when);

// Whether text has the old form's shape: eight or ten digits.
bool looks_like_old_touch_time(const char* text);

}  // namespace peelarc::noshell
