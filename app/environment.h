// The environment's settings besides the links' (METEOBCN_COM1..4, in the forms of
// platform/host/link_setting.h) and the outputs' with their companions (OutputKinds): the one list
// that --help prints and that the README, docs/configuration.md, the man page and the service's
// environment file show.
#pragma once

#include <span>
#include <string_view>

struct EnvironmentSetting {
  std::string_view variable;
  std::string_view meaning;  // in the words --help prints
  bool service;              // offered, commented, in the service's environment file
};

std::span<const EnvironmentSetting> EnvironmentSettings();
