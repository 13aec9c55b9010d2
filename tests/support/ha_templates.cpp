/*
 * Renders all the cases in one Python run, with the script and its input in temporary files named
 * after the process id. Each case and each result is JSON on a line of its own, so a newline
 * inside a text stays escaped and cannot upset the order. The results are read from a pipe.
 */
#include "tests/support/ha_templates.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

namespace {

// Debian's own python3, which python3-jinja2 serves (a python of its own first on the PATH may lack it).
constexpr const char* DebianPython = "/usr/bin/python3";
// The payload is JSON text inside the case's JSON, so it is parsed a second time here.
constexpr const char* Renderer =
    "import json, sys, jinja2\n"
    "environment = jinja2.Environment()\n"
    "for line in sys.stdin:\n"
    "    case = json.loads(line)\n"
    "    text = environment.from_string(case['template']).render(value_json=json.loads(case['payload']))\n"
    "    print(json.dumps(text))\n";

}  // namespace

std::vector<std::string> RenderTemplates(const std::vector<TemplateCase>& cases) {
  const std::string base = testing::TempDir() + "ha_templates_" + std::to_string(::getpid());
  {
    std::ofstream(base + ".py") << Renderer;
    std::ofstream input(base + ".in");
    for (const TemplateCase& c : cases) {
      input << nlohmann::json{{"template", c.value_template}, {"payload", c.payload}}.dump() << "\n";
    }
  }
  std::vector<std::string> rendered;
  const std::string command = std::string(DebianPython) + " " + base + ".py < " + base + ".in";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
      rendered.push_back(nlohmann::json::parse(buffer).get<std::string>());
    // A failing template ends the script with an error status, perhaps after some results, so a
    // partial list is dropped.
    if (::pclose(pipe) != 0) rendered.clear();
  }
  std::remove((base + ".py").c_str());
  std::remove((base + ".in").c_str());
  return rendered;
}
