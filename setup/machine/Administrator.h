// Whether Setup runs with administrator rights. Tests replace the check through the seam,
// since the account they run under always has them.
#pragma once

#include <functional>

bool IsAdministrator();
// Replaces the check (null puts the system's check back).
void SetAdministratorCheck(std::function<bool()> check);
