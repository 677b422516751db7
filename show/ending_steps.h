// The ending steps, run once per show: stop the music, then back to text mode.
#pragma once

// Runs them unless they already ran since show_arm_ending_steps.
void show_run_ending_steps();
// A new show begins: the ending steps are due again.
void show_arm_ending_steps();
