/*
 * Builds the account section as three stacked form sections: the signed-in account, the sign-in
 * note with its provider buttons, and an error row. follow() decides which of them are visible. It
 * runs once at construction and again on every changed() signal from the community client, reading
 * availability, account, sign-in state and error afresh each time. Showing the section asks the
 * client to refresh, and the answer comes back through that same changed() path.
 */
#include "app/settings/AccountSection.h"

#include "app/community/CommunityRecords.h"

#include "app/settings/FormSection.h"
#include "app/settings/SettingsCommunity.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

// Empty strings count as absent. An account with name "" and a handle set shows the handle, and
// with neither it shows the dash.
QString accountNameText(const SettingsAccount& account) {
    if (account.name && !account.name->isEmpty()) return *account.name;
    if (account.handle && !account.handle->isEmpty()) return *account.handle;
    return QStringLiteral("—");
}

QString accountEmailText(const SettingsAccount& account) {
    return account.email && !account.email->isEmpty() ? *account.email : QStringLiteral("—");
}

AccountSection::AccountSection(SettingsCommunity& community, QWidget* parent)
    : QWidget(parent), community_(community) {
    setObjectName("account");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Shown only while the client is available and an account is signed in. Sign out only calls
    // the client; the signed-out view arrives through changed().
    account_ = new FormSection("Account", this);
    name_ = account_->addValueRow("Name", "—");
    name_->setObjectName("account.name");
    email_ = account_->addValueRow("Email", "—");
    email_->setObjectName("account.email");
    signOut_ = new QPushButton("Sign out");
    signOut_->setObjectName("account.signOut");
    signOut_->setFlat(true);
    signOut_->setStyleSheet(QString("QPushButton { color: %1; text-align: left; padding: 4px 0; }")
                                .arg(Theme::accent().name()));
    account_->addRow(signOut_);
    connect(signOut_, &QPushButton::clicked, this, [this] { community_.signOut(); });
    column->addWidget(account_);

    signIn_ = new FormSection("Account", this);
    auto* purpose = new QLabel;
    purpose->setWordWrap(true);
    purpose->setFont(Theme::font(TextStyle::body));
    purpose->setObjectName("account.purpose");
    signIn_->addRow(purpose);
    // Each button carries its provider string in its object name (e.g. "account.signIn.apple") and
    // in its click handler, which passes it to signIn(). Only "apple" gets its own icon; any other
    // provider gets the globe.
    const auto signInButton = [this](const QString& provider, const QString& text) {
        auto* button = new QPushButton(text);
        button->setIcon(symbolIcon(provider == QLatin1String("apple") ? Icon::appleLogo : Icon::globe, Theme::primaryText()));
        button->setMinimumHeight(32);
        button->setObjectName(QStringLiteral("account.signIn.") + provider);
        button->setAccessibleName(text);
        connect(button, &QPushButton::clicked, this, [this, provider] { community_.signIn(provider); });
        signIn_->addRow(button);
        return button;
    };
    signInApple_ = signInButton(QStringLiteral("apple"), QStringLiteral("Sign in with Apple"));
    signInGoogle_ = signInButton(QStringLiteral("google"), QStringLiteral("Sign in with Google"));
    column->addWidget(signIn_);

    // Has no header, and follow() shows it only when an error is present and non-empty.
    errorSection_ = new FormSection(QString(), this);
    error_ = new QLabel;
    error_->setObjectName("account.error");
    error_->setWordWrap(true);
    error_->setFont(Theme::font(TextStyle::body));
    QPalette palette = error_->palette();
    palette.setColor(QPalette::WindowText, Theme::red());
    error_->setPalette(palette);
    errorSection_->addRow(error_);
    column->addWidget(errorSection_);

    connect(&community_, &SettingsCommunity::changed, this, &AccountSection::follow);
    follow();
}

QPushButton* AccountSection::signInButton(const QString& provider) const {
    return provider == QLatin1String("apple") ? signInApple_ : provider == QLatin1String("google") ? signInGoogle_ : nullptr;
}

QString AccountSection::shown() const {
    // Availability is checked first, so "unavailable" wins even while an account is still held.
    if (!community_.isAvailable()) return "unavailable";
    return community_.account() ? "account" : "signIn";
}

void AccountSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Without a server there is nothing to load, so no refresh is asked for.
    if (community_.isAvailable()) community_.refresh();
}

void AccountSection::follow() {
    const std::optional<SettingsAccount> account = community_.account();
    const bool available = community_.isAvailable();
    // The two sections are exact complements. With no server the sign-in section stays visible to
    // carry the no-server message, and its buttons are hidden below.
    account_->setVisible(available && account.has_value());
    signIn_->setVisible(!(available && account.has_value()));
    // Without an account the name and email rows keep their last text, but their section is hidden
    // then.
    if (account) {
        name_->setText(accountNameText(*account));
        email_->setText(accountEmailText(*account));
    }
    // The purpose label has no member, so it is found by the object name set in the constructor.
    auto* purpose = signIn_->findChild<QLabel*>("account.purpose");
    purpose->setText(available ? QString::fromUtf8(accountPurposeText) : communityNoServerMessage());
    signInApple_->setVisible(available && community_.canSignIn());
    signInGoogle_->setVisible(available && community_.canSignIn());
    // Both buttons are disabled while a sign-in runs, so a second click can't start another one.
    signInApple_->setEnabled(!community_.signingIn());
    signInGoogle_->setEnabled(!community_.signingIn());
    const std::optional<QString> error = community_.error();
    error_->setText(error.value_or(QString()));
    errorSection_->setVisible(error.has_value() && !error->isEmpty());
}

} // namespace vl
