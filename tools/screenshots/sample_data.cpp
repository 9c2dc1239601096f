#include "shots.h"

#include "app/app_state.h"

namespace shots {

void fillSampleData(vellumar::AppState& state) {
  // The default ledger exists from the first opening; features add their sample rows here.
  fillAccountSamples(state);
}

}  // namespace shots
