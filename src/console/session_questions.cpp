#include "console/session_questions.h"

#include "console/dialog.h"

namespace {

// Two box lines of 30 characters each.
constexpr char kDropQuestion[] = "The FAT on disk has changed.  Drop your FAT changes ?";
constexpr char kOverlapNotice[] = "The disk changed your FAT     entries too: can not write.";
constexpr char kLayoutChanged[] = "The drive's layout changed.   Unwritten FAT changes dropped.";

}  // namespace

bool ask_drop_pending_fat() { return ask_yes_no(kDropQuestion); }

void tell_changed_on_both_sides() { notice_box(kOverlapNotice); }

void tell_layout_changed() { notice_box(kLayoutChanged); }
