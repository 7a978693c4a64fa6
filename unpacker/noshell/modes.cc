// chmod's modes and touch's times.
#include "unpacker/noshell/modes.h"

#include <cstring>

namespace peelarc::noshell {
namespace {

// The permission bits a class of users holds, and the ones that go with it.
constexpr mode_t USER_BITS = 04700, GROUP_BITS = 02070, OTHER_BITS = 00007;

// Gives -1 at the first character that is no digit. The terminator is one too, so a short text is
// not read past its end. Callers ask for at most four digits, which an int holds easily.
int digits_at(const char* text, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Fills tm from MMDDhhmm at text; gives false where a field is out of range.
bool month_to_minute(const char* text, std::tm* tm) {
  const int month = digits_at(text, 2), day = digits_at(text + 2, 2), hour = digits_at(text + 4, 2),
            minute = digits_at(text + 6, 2);
  // A field with a non-digit arrives as -1 and fails its lower bound here, so it needs no check of
  // its own.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
  tm->tm_mon = month - 1;
  tm->tm_mday = day;
  tm->tm_hour = hour;
  tm->tm_min = minute;
  return true;
}

bool local_time(std::tm* tm, std::time_t* when) {
  // Leaves it to mktime to find out whether summer time holds at that date.
  tm->tm_isdst = -1;
  // Kept before the call because mktime rewrites tm in place: 31 February comes back as a day in
  // March and no longer matches.
  const int day = tm->tm_mday, month = tm->tm_mon;
  *when = std::mktime(tm);
  // mktime moves a 31st of a short month into the next; that is no date.
  return *when != static_cast<std::time_t>(-1) && tm->tm_mday == day && tm->tm_mon == month;
}

}  // namespace

// Clauses act from left to right on one running mode, so "u+x,g-r" takes 0644 to 0744 and then to
// 0704. *result is written only on success, while *kept is reset even for a mode that is refused.
bool apply_chmod_mode(const char* text, mode_t current, bool directory, mode_t umask, mode_t* result, bool* kept) {
  if (kept != nullptr) *kept = false;
  if (*text >= '0' && *text <= '7') {
    mode_t mode = 0;
    int digits = 0;
    for (const char* at = text; *at != '\0'; ++at, ++digits) {
      // A fifth digit is refused even when it would add nothing, as in 00644.
      if (*at < '0' || *at > '7' || digits == 4) return false;
      mode = mode * 8 + static_cast<mode_t>(*at - '0');
    }
    *result = mode;
    return true;
  }
  // Drops any file type bits, so current may be a whole st_mode.
  mode_t mode = current & 07777;
  const char* at = text;
  for (;;) {
    mode_t who = 0;
    for (;; ++at) {
      if (*at == 'u') who |= USER_BITS;
      else if (*at == 'g') who |= GROUP_BITS;
      else if (*at == 'o') who |= OTHER_BITS | 01000;
      else if (*at == 'a') who |= USER_BITS | GROUP_BITS | OTHER_BITS | 01000;
      else break;
    }
    const bool nobody = who == 0;
    if (nobody) who = USER_BITS | GROUP_BITS | OTHER_BITS | 01000;
    if (*at != '+' && *at != '-' && *at != '=') return false;
    // Several operators may follow one list of users: "u+r-w" applies both to u.
    while (*at == '+' || *at == '-' || *at == '=') {
      const char op = *at++;
      mode_t bits = 0;
      // Reads the running mode. "o=u" on 0740 finds 7, spreads it to 0777, and the mask by who
      // below leaves 0007, for 0747.
      if (*at == 'u' || *at == 'g' || *at == 'o') {
        // Copies another class's bits onto each class named.
        const mode_t from = *at == 'u' ? (mode >> 6) & 7 : *at == 'g' ? (mode >> 3) & 7 : mode & 7;
        bits = from << 6 | from << 3 | from;
        ++at;
      } else {
        for (;; ++at) {
          if (*at == 'r') bits |= 0444;
          else if (*at == 'w') bits |= 0222;
          else if (*at == 'x') bits |= 0111;
          else if (*at == 'X') bits |= directory || (mode & 0111) != 0 ? 0111 : 0;
          else if (*at == 's') bits |= 06000;
          else if (*at == 't') bits |= 01000;
          else break;
        }
      }
      bits &= who;
      // A clause that names no one leaves alone what the umask would mask.
      const mode_t asked = bits;
      // With umask 022, "-w" on 0666 asks for 0222 but keeps only 0200, giving 0466; the 0022 left
      // standing sets *kept. Set-ID and sticky bits are not masked.
      if (nobody) bits &= ~(umask & 0777);
      if (op == '+') {
        mode |= bits;
      } else if (op == '-') {
        if (kept != nullptr && (mode & asked & ~bits) != 0) *kept = true;
        mode &= ~bits;
      } else {
        // Clears by who, not by bits, so the umask limits only what is set again. A plain file
        // loses the named classes' set-ID bits, a directory keeps them: "u=rw" turns a file's
        // 04755 into 0655.
        mode = (mode & ~(who & 0777) & ~(who & 06000 & ~(directory ? 06000 : 0))) | bits;
      }
    }
    if (*at == '\0') break;
    if (*at != ',') return false;
    // Another clause must follow: "u=rw," fails above for want of an operator.
    ++at;
  }
  *result = mode;
  return true;
}

bool looks_like_old_touch_time(const char* text) {
  const std::size_t size = std::strlen(text);
  if (size != 8 && size != 10) return false;
  for (std::size_t i = 0; i < size; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool parse_old_touch_time(const char* text, std::time_t now, std::time_t* when) {
  if (!looks_like_old_touch_time(text)) return false;
  std::tm tm = {};
  std::tm today;
  localtime_r(&now, &today);
  if (!month_to_minute(text, &tm)) return false;
  if (std::strlen(text) == 10) {
    // The year comes last here, whereas touch -t puts it first.
    const int year = digits_at(text + 8, 2);
    // tm_year counts from 1900, so 69 stays 69 (1969) and 68 becomes 168 (2068).
    tm.tm_year = year >= 69 ? year : year + 100;
  } else {
    tm.tm_year = today.tm_year;
  }
  return local_time(&tm, when);
}

bool parse_touch_stamp(const char* text, std::time_t* when) {
  const char* dot = std::strchr(text, '.');
  const std::size_t size = dot != nullptr ? static_cast<std::size_t>(dot - text) : std::strlen(text);
  // Counts the digits before the dot only: 8 without a year, 10 with YY, 12 with CCYY.
  if (size != 8 && size != 10 && size != 12) return false;
  for (std::size_t i = 0; i < size; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  std::tm tm = {};
  std::time_t now = std::time(nullptr);
  std::tm today;
  localtime_r(&now, &today);
  const char* rest = text;
  if (size == 12) {
    tm.tm_year = digits_at(text, 4) - 1900;
    rest += 4;
  } else if (size == 10) {
    const int year = digits_at(text, 2);
    tm.tm_year = year >= 69 ? year : year + 100;
    rest += 2;
  } else {
    tm.tm_year = today.tm_year;
  }
  if (!month_to_minute(rest, &tm)) return false;
  if (dot != nullptr) {
    // Exactly two characters must follow the dot; ".5" gives -1 and is refused below.
    const int seconds = std::strlen(dot + 1) == 2 ? digits_at(dot + 1, 2) : -1;
    if (seconds < 0 || seconds > 60) return false;
    tm.tm_sec = seconds;
  }
  return local_time(&tm, when);
}

}  // namespace peelarc::noshell
