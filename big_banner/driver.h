#pragma once

// glyphwall's flag language: the whole run over the arguments, flag by flag
// and text by text.

#include <cstdint>
#include <cstdio>
#include <optional>

#include "big_banner/output_block.h"
#include "big_banner/settings.h"

namespace glyphwall {

// Reads the number written directly behind the numeric flag letter the
// cursor rests on: an optional "-", then decimal digits (none give 0).
// Leaves the cursor on the last character used. Gives nothing when the
// value does not fit a signed 32-bit integer.
std::optional<std::int32_t> parse_flag_number(const char*& cursor);

// The whole run of glyphwall over argv, taking "-" lines from in (in
// blocks, as InputLines reads it) and writing everything to out, all of
// it handed over by the end; text arguments in argv are changed in place
// (underscores become blanks). The run starts from settings (a fresh
// RunSettings holds the built-in state) and leaves in it what the flags
// and banners made of it. Stops early once output is lost. Gives the exit
// status: 1 after the usage text, else 0.
int run_glyphwall(int argc, char** argv, std::FILE* in, OutputBlock& out, RunSettings& settings);

// The same from the built-in state.
int run_glyphwall(int argc, char** argv, std::FILE* in, OutputBlock& out);

}  // namespace glyphwall
