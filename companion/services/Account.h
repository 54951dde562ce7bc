#pragma once

#include "Result.h"

// The user's account on the maker's server and the file that keeps the sign-in.
namespace qmh
{
/** The signed-in account as the account file gives it; an empty token means not signed in. */
struct Account
{
    juce::String email;
    juce::String token;
};

enum class CodePurpose
{
    signup = 0, // create an account
    reset = 1   // set a new password
};

/** The four characters the server puts in front of every sign-in token. */
inline constexpr const char* tokenPrefix = "qmt_";

/** The fewest characters a new password may have. */
inline constexpr int minimumPasswordLength = 8;

Result signIn (const juce::String& email, const juce::String& password);
Result sendCode (const juce::String& email, CodePurpose purpose);
Result verifyCode (const juce::String& email, const juce::String& code, const juce::String& newPassword);

/** Tells the server (when a token is stored) and deletes the account file; always succeeds. */
Result signOut();

/** Reads the account file; anything malformed, or a token without the prefix, reads as not
    signed in. Nothing is cached. */
Account loadAccount();

/** QM_HARBOR_ACCOUNT when set and not empty, else Quillmere/Harbor/account.json in the
    application-data folder. Worked out on every call. */
juce::File accountFile();

/** Writes the account file owner-only through a temporary file. A token without the prefix is
    never written. */
bool saveAccount (const Account& account);

/** Deletes the account file; a missing file is no error. */
void clearAccount();
} // namespace qmh
