#include "platform/host/notice.h"

#include <cstdio>

#include "platform/host/journal.h"

namespace {

// A link that keeps failing must not grow the list without end.
constexpr std::size_t NoticesKept = 100;

std::vector<std::string> Notices;
std::size_t NoticesDropped = 0;
NoticeDisplay Display = nullptr;
bool DisplayedAny = false;

// One line each, whatever a device name or a system message holds.
void Print(const std::string& notice) { WriteJournalLine(stderr, "meteobcn: " + JournalText(notice)); }

}  // namespace

void PlatformNotice(const std::string& message) {
  if (Notices.size() < NoticesKept) {
    Notices.push_back(message);
  } else {
    ++NoticesDropped;
  }
  if (Display != nullptr) {
    Display(message);
    DisplayedAny = true;
  } else {
    Print(message);
  }
}

const std::vector<std::string>& PlatformNotices() { return Notices; }

void SetNoticeDisplay(NoticeDisplay display) { Display = display; }

void RepeatNoticesAtEnd() {
  if (!DisplayedAny) return;
  for (const std::string& notice : Notices) Print(notice);
  if (NoticesDropped > 0) std::fprintf(stderr, "meteobcn: %zu more notices not shown\n", NoticesDropped);
}
