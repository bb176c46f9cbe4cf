/*
 * Creates the UI application on the given executor, passing a null port lister in its services.
 */
#include "ranging_ui/app_factory.hpp"
#include "ranging_ui/ui/app.hpp"

namespace ranging_ui {

AppResult new_app(CreationContext& cc, const boost::asio::any_io_executor& runtime) {
    return ui::App::create(cc, ui::AppServices{runtime, nullptr});
}

}  // namespace ranging_ui
