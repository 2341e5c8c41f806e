#include "lib/setup.h"

#include "platform/app_context.h"

namespace vesper {

void setup_app(AppContext&)
{
    // The notification schedule and its task are registered here.
}

} // namespace vesper
