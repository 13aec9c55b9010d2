// The whole program of the scenarios with the outputs the environment asks for.
#pragma once

// Each record written as it comes, so that a run gives the same output every time: a program for
// RunScenario.
[[noreturn]] void ProgramWithOutputs();
