#include "updater/state/UserInterfaceMaker.h"
#include "updater/dialogs/UpdateUI.h"

namespace quelo {

std::unique_ptr<UserInterface> makeUpdateUI(HINSTANCE instance)
{
    return std::make_unique<UpdateUI>(instance);
}

} // namespace quelo
