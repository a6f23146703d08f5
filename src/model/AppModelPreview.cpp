// The preview model: made-up state for rendering the screens.
#include "model/AppModel.h"
#include "model/PreviewState.h"

namespace tw {

AppModel::AppModel(const PreviewState& state, const QString& directory, QObject* parent)
    : AppModel(AppModelSetup{}, parent) {
    Q_UNUSED(state);
    Q_UNUSED(directory);
    m_isPreview = true;
    m_bootstrapped = true;
}

} // namespace tw
