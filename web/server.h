// The routes of meteobcn-web: the pages, their assets, the JSON they draw, and the exports.
#pragma once

#include <httplib.h>

#include <string>

struct WebSettings {
  std::string archive;  // the file's path
  int refresh_s = 10;   // how often the page asks for new records while it gets no push
};

// The live page's server-sent events, which the front serves itself (web/front.h).
inline constexpr const char* EventsPath = "/api/events";

void AddRoutes(httplib::Server& server, const WebSettings& settings);
