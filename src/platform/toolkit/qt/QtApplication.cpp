#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/errors/CauseLog.h"
#include "platform/toolkit/Texts.h"
#include "platform/toolkit/Toolkit.h"
#include "platform/toolkit/qt/QtDialogs.h"
#include "platform/toolkit/qt/QtForm.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTranslator>

#include <cstdio>

namespace tolvex::platform {

namespace {

// Passwords show one '#' per character.
class Style final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '#';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Qt's Chinese texts. The file dialog's "Folder", "File" and "%1 File" come
// from a context newer than the translations Debian ships, which hold the
// same texts under the contexts Qt used before: asked there when missing.
class QtTranslations final : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
        QString found = QTranslator::translate(context, source, disambiguation, n);
        if (!found.isEmpty() || qstrcmp(context, "QAbstractFileIconProvider") != 0) return found;
        for (const char* older : {"QFileIconProvider", "QFileSystemModel", "QFileDialog"}) {
            found = QTranslator::translate(older, source, disambiguation, n);
            if (!found.isEmpty()) return found;
        }
        return found;
    }
};

} // namespace

struct Application::Impl {
    std::unique_ptr<QApplication> app;
    QString title;
};

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
    impl_->app = std::make_unique<QApplication>(argc, argv);
    QApplication::setStyle(new Style(QStyleFactory::create(QStringLiteral("Fusion"))));
    // A small icon: the desktop entry has the large one, and decoding it costs start-up time.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/tolvex-48.png")));
    // The window's font is not on Linux; these render its Chinese texts.
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")});
    // The window is Chinese whatever the system's language: Qt's own texts
    // (OK, the fields' context menu, the file dialog) follow it.
    auto* translator = new QtTranslations(impl_->app.get());
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    }
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    impl_->title = QString::fromStdString(ApplicationTitle(executable.toStdString()));
}

Application::~Application() = default;

std::string Application::Title() const { return platform::Utf16ToAnsi(impl_->title.toStdU16String()); }

std::unique_ptr<Form> Application::CreateForm(const FormSpec& spec) {
    return std::make_unique<qt::QtForm>(spec, impl_->title,
                                        [this](const std::exception& error) { HandleException(error); });
}

int Application::Run(Form& mainForm, const std::function<void()>& onCreate) {
    try {
        onCreate();
    } catch (const std::exception& error) {
        HandleException(error);
    }
    auto& window = dynamic_cast<qt::QtForm&>(mainForm);
    window.show();
    return QApplication::exec();
}

void Application::HandleException(const std::exception& error) {
    if (const auto* known = dynamic_cast<const Error*>(&error)) WriteCause(known->Cause());
    const std::u16string text = platform::AnsiToUtf16(ErrorBoxText(error.what()));
    qt::CurrentDialogs().message(qt::MessageKind::Error, impl_->title, QString::fromStdU16String(text));
}

} // namespace tolvex::platform
