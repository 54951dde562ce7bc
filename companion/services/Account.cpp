/*
 * Talks to the account server and keeps the resulting sign-in in a small JSON file, the only state
 * the functions here share. There are two ways in: signIn with a password, or sendCode followed by
 * verifyCode with the e-mailed code and a new password. Both end in finishSignIn, which checks the
 * reply and saves the token before it reports success. loadAccount applies the same token check on
 * the way back, and failures return as a Result holding text for the user.
 */
#include "Account.h"

#include "Files.h"
#include "ServerClient.h"
#include "platform/Folders.h"
#include "platform/JuceCompat.h"

namespace qmh
{
namespace
{
    // The prefix alone does not count: "qmt_" is refused, while "qmt_a" passes.
    bool hasTokenPrefix (const juce::String& token)
    {
        return token.startsWith (tokenPrefix) && token.length() > juce::String (tokenPrefix).length();
    }

    juce::String passwordTooShortText()
    {
        return "The password needs at least " + juce::String (minimumPasswordLength) + " characters.";
    }

    // A body that is not a JSON object gives a void value, which turns into an empty string, so
    // callers can compare the result without checking the body first.
    juce::var propertyOf (const Reply& reply, const char* name)
    {
        return reply.body.isObject() ? reply.body.getProperty (name, {}) : juce::var();
    }

    juce::String errorOf (const Reply& reply)
    {
        return propertyOf (reply, "error").toString();
    }

    // Shared end of signIn and verifyCode. They handle an unreachable server and their own error
    // codes first; whatever is left comes here.
    Result finishSignIn (const Reply& reply)
    {
        if (errorOf (reply) == "weak_password")
            return {false, passwordTooShortText()};

        const auto token = propertyOf (reply, "token");
        // A 200 reply without a token falls through to the general message at the end.
        if (reply.status == 200 && token.toString().isNotEmpty())
        {
            // A token the server would never issue is not kept: storing it would show the user as
            // signed in while every later request fails.
            if (!token.isString() || !hasTokenPrefix (token.toString()))
                return {false, "Could not sign in (the server sent no valid token)."};
            // Anything but text would be shown and stored as the framework's name for its type.
            const auto email = propertyOf (reply, "email");
            if (!email.isString())
                return {false, "Could not sign in (the server sent no valid e-mail address)."};
            // Success is reported only once the file is written, since loadAccount reads the
            // sign-in from there.
            if (saveAccount ({email.toString(), token.toString()}))
                return {true, "Signed in as " + email.toString() + "."};
            return {false, "Could not save the sign-in on this computer."};
        }
        return {false, "Could not sign in (" + replyError (reply) + ")."};
    }
} // namespace

juce::File accountFile()
{
    const auto fallback = qm::platform::applicationDataFolder()
                              .getChildFile (qm::platform::makerFolderName)
                              .getChildFile ("Harbor")
                              .getChildFile ("account.json");
    return fileFromEnvironment ("QM_HARBOR_ACCOUNT", fallback);
}

Account loadAccount()
{
    // The read is given a limit of 64 KiB (65,536 bytes), far more than two short strings need.
    const auto parsed = parseJson (readSmallTextFile (accountFile(), 64 * 1024));
    if (!parsed.isObject())
        return {};
    const auto email = parsed.getProperty ("email", {});
    const auto token = parsed.getProperty ("token", {});
    // The two fields stand or fall together: a good token beside an e-mail that is not text still
    // reads as signed out.
    if (!token.isString() || !hasTokenPrefix (token.toString()) || !email.isString())
        return {};
    return {email.toString(), token.toString()};
}

bool saveAccount (const Account& account)
{
    if (!hasTokenPrefix (account.token))
        return false;
    auto object = jsonBody ({{"email", account.email}, {"token", account.token}});
    return replaceFileWithText (accountFile(), qm::compat::toMultiLineJson (object), true);
}

void clearAccount()
{
    const auto file = accountFile();
    if (file.existsAsFile())
        file.deleteFile();
}

Result signIn (const juce::String& email, const juce::String& password)
{
    // The address is trimmed, but the password goes out exactly as typed, because a space may be
    // part of it.
    const auto reply =
        postJson ("/v1/account/signin",
                  jsonBody ({{"email", email.trim()}, {"password", password}, {"machine_name", machineDisplayName()}}));
    // Status 0 stands for no reply at all, so there is no error code to look at yet.
    if (reply.status == 0)
        return {false, unreachableText()};

    const auto error = errorOf (reply);
    if (error == "bad_login")
        return {false,
                "Wrong e-mail or password. No account yet? Create one with the e-mail address of your purchase."};
    if (error == "too_many_tries")
        return {false, "Too many wrong passwords. Wait 15 minutes, or set a new password."};
    if (error == "bad_email")
        return {false, "That does not look like an e-mail address."};
    return finishSignIn (reply);
}

Result sendCode (const juce::String& email, CodePurpose purpose)
{
    // The address is sent with its letter case kept; only the message to the user shows it in
    // lower case.
    const auto reply = postJson (
        "/v1/account/login",
        jsonBody ({{"email", email.trim()}, {"purpose", purpose == CodePurpose::signup ? "signup" : "reset"}}));
    // Unlike signIn and verifyCode, this request is judged by its status alone; the error text
    // matters only in the default case.
    switch (reply.status)
    {
    case 0:
        return {false, unreachableText()};
    case 200:
        return {true, "A 6-digit code is on its way to " + email.trim().toLowerCase() + "."};
    case 400:
        return {false, "That does not look like an e-mail address."};
    case 429:
        return {false, "Too many codes asked for this address (5 an hour, 10 a day). Try again later."};
    case 503:
        return {false, "Accounts are not available yet."};
    default:
        return {false, "Could not send the code (" + replyError (reply) + ")."};
    }
}

Result verifyCode (const juce::String& email, const juce::String& code, const juce::String& newPassword)
{
    // Checked before anything is sent: seven characters are refused here without a request, eight
    // go on to the server.
    if (newPassword.length() < minimumPasswordLength)
        return {false, passwordTooShortText()};

    // No purpose is sent, so the same request completes a new account and a password reset. Blanks
    // and line breaks from pasting are dropped from the code: "123 456" becomes "123456".
    const auto reply = postJson ("/v1/account/verify", jsonBody ({{"email", email.trim()},
                                                                  {"code", code.removeCharacters (" \t\r\n")},
                                                                  {"password", newPassword},
                                                                  {"machine_name", machineDisplayName()}}));
    if (reply.status == 0)
        return {false, unreachableText()};

    const auto error = errorOf (reply);
    if (error == "bad_code")
        return {false, "That code is not right. Check the e-mail and try again."};
    if (error == "code_expired")
        return {false, "That code has expired. Ask for a new one."};
    return finishSignIn (reply);
}

Result signOut()
{
    // The token has to be read before clearAccount removes the file it is stored in. The server's
    // reply is not looked at, so signing out on this computer goes ahead while offline.
    const auto account = loadAccount();
    if (account.token.isNotEmpty())
        postJson ("/v1/account/logout", jsonBody ({{"token", account.token}}));
    clearAccount();
    return {true, "Signed out."};
}
} // namespace qmh
