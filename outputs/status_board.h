// The platform's status records folded into what holds now: each link's latest state, and the
// notices of problems that still last. One JSON object, for a retained status message.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "records/records.h"

class StatusBoard {
 public:
  static constexpr std::size_t MaxSubjects = 32;  // beyond: the record is not kept

  // False when the board did not change.
  bool Take(const StatusRecord& record);
  // {"links":{"COM1":{"state":"up","detail":"..."}},"notices":{"SUBJECT":"text"}}
  std::string Json() const;

 private:
  struct Link {
    std::string state;
    std::string detail;
    bool operator==(const Link&) const = default;
  };
  std::map<std::string, Link> links_;
  std::map<std::string, std::string> notices_;
};
