// The example's forms stage (made once the place-entity wizard's views are in).
#include "app/example/example_app.h"

namespace kr {

void BuildExampleForms() {}

}  // namespace kr
