// The routes of meteobcn-web: the pages, their assets, the JSON they draw, and the exports.
#pragma once

#include <httplib.h>

#include <string>

struct WebSettings {
  std::string archive;  // the file's path
  int refresh_s = 10;   // how often the page looks for new records
};

void AddRoutes(httplib::Server& server, const WebSettings& settings);
