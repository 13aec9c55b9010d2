/*
 * Keeps the latest state of each link and the text of each lasting notice by subject, telling the
 * caller whether a record changed anything, and writes both maps in key order so that equal boards
 * give equal JSON.
 */
#include "outputs/status_board.h"

#include "outputs/record_json.h"
#include "records/names.h"

bool StatusBoard::Take(const StatusRecord& record) {
  if (record.kind == StatusKind::Notice) {
    // Clearing an unknown subject changes nothing and gives false.
    if (record.state == StatusState::Cleared) return notices_.erase(record.subject) > 0;
    const auto found = notices_.find(record.subject);
    // The limit stops new subjects only; one already held is still updated on a full board.
    if (found == notices_.end() && notices_.size() >= MaxSubjects) return false;
    if (found != notices_.end() && found->second == record.detail) return false;
    notices_[record.subject] = record.detail;
    return true;
  }
  const Link link{std::string(StatusStateName(record.state)), record.detail};
  const auto found = links_.find(record.subject);
  if (found == links_.end() && links_.size() >= MaxSubjects) return false;
  // A repeated state with the same detail is no change; a new detail alone is.
  if (found != links_.end() && found->second == link) return false;
  links_[record.subject] = link;
  return true;
}

std::string StatusBoard::Json() const {
  std::string json = "{\"links\":{";
  bool first = true;
  for (const auto& [subject, link] : links_) {
    // Appended piece by piece: "literal" + string trips GCC 12's -Wrestrict at -O3.
    if (!first) json += ",";
    json += JsonUtf8(subject);
    json += ":{\"state\":\"";
    json += link.state;
    json += "\",\"detail\":";
    json += JsonUtf8(link.detail);
    json += "}";
    first = false;
  }
  json += "},\"notices\":{";
  first = true;
  for (const auto& [subject, text] : notices_) {
    if (!first) json += ",";
    json += JsonUtf8(subject);
    json += ":";
    json += JsonUtf8(text);
    first = false;
  }
  return json + "}}";
}
