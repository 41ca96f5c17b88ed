// Start-up upgrades of stored data.
#include "core/suite_app.h"

namespace core {

void app::upgrd_7_2010() {}
void app::upgrd_2016() {}
void app::upgrd_2017() {}

}  // namespace core
