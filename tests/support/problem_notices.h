// The system's lasting problems as notices of the run, "raised SUBJECT: MESSAGE" and "cleared
// SUBJECT", for a scenario to read in ScenarioResult::notices.
#pragma once

void ShowProblemsAsNotices();
