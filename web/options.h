// meteobcn-web's command line: --listen ADDR:PORT, --refresh SECONDS, --help, --version.
#pragma once

#include <string>

struct WebOptions {
  enum class Mode { Serve, Help, Version, UsageError } mode = Mode::Serve;
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port, told at the start
  int refresh_s = 10;
  std::string error;
};

WebOptions ParseWebOptions(int argc, char** argv);
std::string WebHelpText();
