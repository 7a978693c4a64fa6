#pragma once

// Ending what a confined run's shells leave running where no pid namespace
// of their own ends it with them: the process that reaps (the warden, or
// peelarc when the warden is gone) is a child subreaper, so that every
// orphan below it becomes its child, and it kills its children from the
// kernel's list of them.

namespace peelarc {

// Makes this process a child subreaper and opens its list of children
// (closed on exec). Gives the list, or -1 with errno where the system has
// neither.
int become_reaper();

// Kills every child on children_list (an open list from become_reaper),
// and every orphan that comes to this process while it waits, until it
// has no child left.
void end_children(int children_list);

}  // namespace peelarc
