#pragma once

// The applier of --no-shell: carries out a plan that check_plan passed,
// step by step and in order, beneath the unpack directory. Every path is
// opened through the resolvers of beneath.h, so a link planted since the
// plan was checked is refused by the kernel rather than followed, and
// files are made without following links. Output goes where the caller
// says, escaped for a terminal when asked.

#include <cstdio>

#include "unpacker/noshell/beneath.h"
#include "unpacker/noshell/plan.h"
#include "unpacker/noshell/scratch.h"

namespace peelarc::noshell {

struct ApplyOutput {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool escape_out = false;  // out is a terminal: control bytes are shown, not sent
  bool escape_err = false;
  // What sh would have reported (a COMPLAIN step), on stream 1 or 2.
  void (*complain)(void* context, long line, int stream, const char* message) = nullptr;
  // A step that could not be carried out, with why.
  void (*failed)(void* context, long line, const char* path, int errnum) = nullptr;
  void* context = nullptr;
};

// Carries out plan's steps beneath root. Gives true, or false after the
// first step that failed, which output.failed has been told of.
bool apply_plan(const Plan& plan, int root, Resolver resolver, Scratch& scratch, const ApplyOutput& output);

}  // namespace peelarc::noshell
