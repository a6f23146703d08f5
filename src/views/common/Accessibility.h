#pragma once

namespace tw {

// What screen readers are told beyond what Qt's widgets say of themselves.
namespace Accessibility {

// Once per process, after the application object exists and before anything asks: the
// application is named by its display name (its application name places files and stays
// "tarn-wick"), and a top-level plain widget is a window, not a filler.
void install();

} // namespace Accessibility

} // namespace tw
