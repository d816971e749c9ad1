// The yardstick for tolvex's start-up: a plain Qt 6 window with the same
// widgets at the same places (five labels and fields, four buttons, two
// radio buttons, a read-only text and a 105x105 picture), with the same
// Chinese texts so both pay for the same font fallback. Nothing else.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal window"));
    window.setFixedSize(353, 366);
    window.move(302, 244);

    struct Field {
        const char* label;
        int top;
        int width;
    };
    const Field fields[] = {{"服务器名：", 20, 121},
                            {"数据库名：", 60, 121},
                            {"登陆账号：", 100, 121},
                            {"登陆密码：", 140, 121},
                            {"报表路径：", 176, 193}};
    for (const Field& field : fields) {
        auto* label = new QLabel(QString::fromUtf8(field.label), &window);
        label->setGeometry(16, field.top + 4, 60, 13);
        auto* edit = new QLineEdit(&window);
        edit->setGeometry(80, field.top, field.width, 21);
    }

    auto* browse = new QPushButton(QStringLiteral("...."), &window);
    browse->setGeometry(272, 176, 25, 21);
    auto* registry = new QRadioButton(QString::fromUtf8("写入注册表"), &window);
    registry->setGeometry(48, 208, 113, 17);
    registry->setChecked(true);
    auto* file = new QRadioButton(QString::fromUtf8("写入系统文件"), &window);
    file->setGeometry(160, 208, 113, 17);
    const char* const buttons[] = {"测试", "保存", "关闭"};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(QString::fromUtf8(buttons[i]), &window);
        button->setGeometry(40 + 88 * i, 240, 57, 25);
    }

    auto* picture = new QLabel(&window);
    picture->setPixmap(QPixmap(QStringLiteral(":/assets/logo.png")));
    picture->setGeometry(208, 16, 105, 105);

    auto* help = new QPlainTextEdit(&window);
    help->setPlainText(QString::fromUtf8("1.注册表默认路径：\nHKEY_CURRENT_USER\\Software\\Tolvex\n"
                                         "2.系统文件默认路径：\nc:\\window\\system32\\sysconfig.ini"));
    help->setReadOnly(true);
    help->setGeometry(24, 272, 313, 65);

    window.show();
    return QApplication::exec();
}
