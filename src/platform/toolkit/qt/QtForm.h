#pragma once
// A window built with Qt Widgets from a FormSpec.
#include "platform/toolkit/Toolkit.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>

namespace tolvex::platform::qt {

class QtForm final : public QWidget, public Form {
public:
    using ErrorHandler = std::function<void(const std::exception&)>;

    QtForm(const FormSpec& spec, QString title, ErrorHandler onError);

    std::string Text(ControlName control) const override;
    void SetText(ControlName control, std::string_view text) override;
    bool Checked(ControlName control) const override;
    bool Enabled(ControlName control) const override;
    void SetEnabled(ControlName control, bool enabled) override;
    void OnClick(ControlName control, std::function<void()> handler) override;
    void Close() override;
    void ShowMessage(std::string_view text) override;
    std::optional<std::string> BrowseForFile(std::string_view current) override;
    void RunBusy(const std::function<void()>& job) override;
    void OnSuggest(ControlName control, std::function<std::unique_ptr<SuggestionFeed>()> open) override;

    // The widget of a named control; tests look at geometry and focus.
    QWidget* Control(ControlName name) const;
    // How much the layout was scaled for the screen's pixel density.
    double Scale() const { return scale_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void RunGuarded(const std::function<void()>& handler);

    QString title_;
    ErrorHandler onError_;
    double scale_ = 1.0;
    QWidget* panel_ = nullptr;
    std::map<std::string, QWidget*, std::less<>> controls_;
};

} // namespace tolvex::platform::qt
