// Problems the system tells that last until it says they are over (a TNC that refused a command
// line). DOS kept none: the host registers how they show (its lasting notices); without it they
// are dropped, as a simulation wants.
#pragma once

#include <string_view>

struct ProblemShow {
  void (*raise)(std::string_view subject, std::string_view message);  // message in code page 437
  void (*clear)(std::string_view subject);
};
void SetProblemShow(ProblemShow show);

void RaiseProblem(std::string_view subject, std::string_view message);
void ClearProblem(std::string_view subject);
