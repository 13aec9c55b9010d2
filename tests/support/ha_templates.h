// Home Assistant's value templates rendered as it renders them, by Jinja2 (python3-jinja2) with
// the message's JSON as value_json: what an entity would show for a payload.
#pragma once

#include <string>
#include <vector>

struct TemplateCase {
  std::string value_template;
  std::string payload;  // the JSON a state or health message carries
};
// One text for each case, in order ("None" for a null, as Jinja writes it); empty when Debian's
// python3 with Jinja2 cannot be run, or a template fails.
std::vector<std::string> RenderTemplates(const std::vector<TemplateCase>& cases);
