/*
 * Puts fixed texts about FAT changes into dialog boxes; only the drop question returns an answer.
 */
#include "console/session_questions.h"

#include "console/dialog.h"

namespace {

// Two box lines of 30 characters each.
constexpr char DROP_QUESTION[] = "The FAT on disk has changed.  Drop your FAT changes ?";
// The five spaces pad 25 characters to 30, so "entries" opens the second line.
constexpr char OVERLAP_NOTICE[] = "The disk changed your FAT     entries too: can not write.";
constexpr char LAYOUT_CHANGED[] = "The drive's layout changed.   Unwritten FAT changes dropped.";

}  // namespace

bool ask_drop_pending_fat() { return ask_yes_no(DROP_QUESTION); }

void tell_changed_on_both_sides() { notice_box(OVERLAP_NOTICE); }

void tell_layout_changed() { notice_box(LAYOUT_CHANGED); }
