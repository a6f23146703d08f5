#pragma once

// Desktop services that record what the model asked of them, for the model's and the views'
// tests and the preview model.

#include "platform/Clipboard.h"
#include "platform/FileRevealer.h"
#include "platform/LoginItem.h"
#include "platform/UrlOpener.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tw::test {

class RecordingUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened.append(url);
        return answer;
    }
    QList<QUrl> opened;
    bool answer = true;
};

class RecordingClipboard final : public Clipboard {
public:
    void setText(const QString& text) override { texts.append(text); }
    QStringList texts;
};

class RecordingFileRevealer final : public FileRevealer {
public:
    void reveal(const QString& path) override { revealed.append(path); }
    QStringList revealed;
};

// A login item that keeps its state in memory; `refuses` makes every change fail.
class RecordingLoginItem final : public LoginItem {
public:
    bool enable() override { return change(true); }
    bool disable() override { return change(false); }
    bool isEnabled() const override { return enabled; }

    bool enabled = false;
    bool refuses = false;
    QList<bool> requested;

private:
    bool change(bool to) {
        requested.append(to);
        if (refuses)
            return false;
        enabled = to;
        return true;
    }
};

} // namespace tw::test
