#pragma once

#include "core/config/ConfigStore.h"
#include "model/ModelTypes.h"
#include "views/main/Banner.h"

#include <QWidget>
#include <array>
#include <optional>

class QVBoxLayout;

namespace tw {

class AppModel;
class WindowActions;

// The banners that say why the bridge is not doing its work, stacked over the detail column
// in a fixed order of slots. With none shown the stack takes no height.
class BannerStack : public QWidget {
    Q_OBJECT

public:
    // The model values the banners are chosen from.
    struct Inputs {
        ConfigLoadResult loadState;
        std::optional<ConfigFileChange> configFileChange;
        bool isDirty = false;
        QString configPath;
        std::optional<Blocker> blocker;
        QString nodeOverride;
        std::optional<QString> saveError;
        bool isRegistering = false;
        std::optional<QString> registrationError;
        std::optional<RegistrationFollowUp> registrationFollowUp;
        bool paused = false;
        bool runsWithoutAccount = false;
    };

    // Configuration invalid, configuration changed outside, agent blocked, save failed,
    // registration, paused, no account.
    static constexpr int slotCount = 7;
    using Slots = std::array<std::optional<Banner::Content>, slotCount>;

    static Slots banners(const Inputs& inputs);
    static Inputs inputs(const AppModel& model);
    static std::optional<Banner::Content> blockerBanner(const Blocker& blocker,
                                                        const QString& nodeOverride);
    // The configuration file does not read; `problem` is the reader's or validator's text.
    static Banner::Content invalidConfigBanner(const QString& problem);
    // A registration that failed, and what follows it.
    static Banner::Content registrationBanner(const QString& error,
                                              const std::optional<RegistrationFollowUp>& followUp);
    static Banner::Content configChangeBanner(const ConfigFileChange& change, bool isDirty,
                                              const QString& configPath);

    // `windows` opens the settings window for "Open Settings…"; without it that does nothing.
    BannerStack(AppModel& model, WindowActions* windows, QWidget* parent = nullptr);

    // The banners on show, top to bottom.
    QList<Banner*> shown() const;

    // What a banner's button does; the main view's panels offer some of the same.
    void perform(Banner::Action action);

private:
    void update();

    AppModel& m_model;
    WindowActions* m_windows;
    QVBoxLayout* m_column;
    std::array<Banner*, slotCount> m_slots{};
};

} // namespace tw
