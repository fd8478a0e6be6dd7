// The results screen of one test cycle.
#pragma once

// Prints, for every card from 0, "\n %i - passed" or "\n %i - ***FAILED*** %s"
// with its failure text; then two newlines; then every message of the failure
// log as " %s\n".
void ShowTestResults();
