#include "PlatformFixture.h"
#include "platform/crypto/NerbAESCipher.h"
#include "platform/crypto/NerbRSACipher.h"
#include "platform/os/Files.h"
#include "platform/password/EPassword.h"
#include "platform/password/PasswordHandle.h"

namespace {

using namespace std::string_literals;
using Ciphers = OnPlatform;

bool accepts(std::string_view stored, std::string_view password)
{
    return EPassword::checkPassword(EPassword::aesEncrypt(password), EPassword::getIPassword(stored));
}

TEST(Digests, AgreeWithThePublishedVectors)
{
    EXPECT_EQ(NerbSHA::encrypt("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Nerb::hexHmac("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST_F(Ciphers, KeysArePrivateNeverReplacedAndRefusedWhenDamaged)
{
    EXPECT_EQ(std::filesystem::status(root.path() / "etc/security/keys").permissions(), Nerb::kPrivateFile);
    EXPECT_THROW(Nerb::Keys::create(root.path()), std::runtime_error);

    platform.reset();
    const std::string keys = root.read("etc/security/keys");
    root.write("etc/security/keys", keys.substr(0, keys.size() - 3));
    EXPECT_THROW(platform.emplace(root.path()), std::runtime_error);
}

TEST_F(Ciphers, TransferFormIsPrintableRepeatableAndRefusesAnyChange)
{
    for (const std::string& plain : {""s, "a"s, "ab"s, "nul\0inside"s, "é网🔒"s, std::string(300, 'x')}) {
        const std::string cipherText = NerbAESCipher::encrypt(plain);
        EXPECT_THAT(cipherText, testing::MatchesRegex("[A-Za-z0-9+/]+=*"));
        EXPECT_EQ(NerbAESCipher::encrypt(plain), cipherText);
        EXPECT_EQ(NerbAESCipher::tryDecrypt(cipherText), plain);
        for (std::size_t at = 0; at < cipherText.size(); ++at) {
            std::string changed = cipherText;
            changed[at] ^= 1;
            EXPECT_EQ(NerbAESCipher::tryDecrypt(changed), std::nullopt) << changed;
            EXPECT_EQ(NerbAESCipher::tryDecrypt(cipherText.substr(0, at)), std::nullopt);
        }
    }
    EXPECT_EQ(NerbAESCipher::tryDecrypt("===="), std::nullopt);

    const std::string foreign = NerbAESCipher::encrypt("secret");
    drawNewKeys();
    EXPECT_EQ(NerbAESCipher::tryDecrypt(foreign), std::nullopt);
}

TEST_F(Ciphers, StoredPasswordCannotBeDecryptedAndMatchesOnlyItself)
{
    const std::string stored = PasswordHandle::encrypt("alice", "1700000000", "Us3r-Secret", 4);
    EXPECT_THAT(stored, testing::MatchesRegex(R"([0-9a-f]{64}\$argon2id\$8\$1\$[0-9a-f]{32})"));
    EXPECT_NE(PasswordHandle::encrypt("alice", "1700000000", "Us3r-Secret", 4), stored);
    EXPECT_EQ(NerbAESCipher::tryDecrypt(stored), std::nullopt);

    for (const std::string& wrong : {""s, "us3r-Secret"s, "Us3r-Secret\0"s, stored, std::string(5000, 'x')}) {
        EXPECT_FALSE(accepts(stored, wrong));
    }
    EXPECT_FALSE(EPassword::checkPassword(EPassword::toPasswordString(stored), EPassword::getIPassword(stored)));
    EXPECT_FALSE(EPassword::checkPassword(EPassword::getDefaultPassword(), EPassword::getIPassword(stored)));
    EXPECT_EQ(NerbAESCipher::tryDecrypt(std::string(EPassword::bytesOf(EPassword::getDefaultPassword()))), "");

    // It carries its own cost, and needs no key.
    root.write("etc/conf/settings.xml", "");
    drawNewKeys();
    EXPECT_TRUE(accepts(stored, "Us3r-Secret"));
    const std::string current = PasswordHandle::encrypt("", "", "x", 4);
    EXPECT_THAT(current, testing::HasSubstr("$argon2id$19456$2$"));
    // A login stores it again at the new cost.
    EXPECT_TRUE(PasswordHandle::needsRehash(stored));
    EXPECT_FALSE(PasswordHandle::needsRehash(current));
    EXPECT_FALSE(PasswordHandle::needsRehash(NerbAESCipher::encrypt("Us3r-Secret")));
}

TEST_F(Ciphers, AHashMadeAsideStandsOnlyForTheFormAndTheCostThatItWasMadeFor)
{
    const std::string stored = PasswordHandle::encrypt("", "", "Us3r-Secret", 4);
    const std::string reset = PasswordHandle::encrypt("", "", "N3w-Secret", 4);
    HashedAside aside;
    ASSERT_TRUE(aside.check("Us3r-Secret", stored));
    aside.make("N3w-Secret");

    EXPECT_TRUE(accepts(stored, "Us3r-Secret"));
    EXPECT_FALSE(accepts(reset, "Us3r-Secret"));
    EXPECT_FALSE(accepts(stored, "N3w-Secret"));
    root.write("etc/conf/settings.xml", R"(<config name="nerb"><group name="security"><group name="passwordHash">
        <param name="MemoryKiB" value="16"/><param name="Passes" value="1"/></group></group></config>)");
    drawNewKeys();
    EXPECT_THAT(PasswordHandle::encrypt("", "", "N3w-Secret", 4), testing::HasSubstr("$argon2id$16$1$"));
}

TEST_F(Ciphers, TheStandInFormHasTheCostOfTheHeaviestFormHeededUntilTheyAreForgotten)
{
    PasswordHandle::forgetStoredForms();
    const std::string heavier = std::string(64, 'a') + "$argon2id$64$3$" + std::string(32, 'b');
    const std::string configured = "$argon2id$8$1$";
    EXPECT_THAT(PasswordHandle::formOfNobody(), testing::HasSubstr(configured));

    PasswordHandle::heedStoredForm(heavier);
    for (const std::string& other : {PasswordHandle::encrypt("", "", "x", 4), NerbAESCipher::encrypt("x"), ""s}) {
        PasswordHandle::heedStoredForm(other);
    }
    EXPECT_THAT(PasswordHandle::formOfNobody(), testing::HasSubstr("$argon2id$64$3$"));

    PasswordHandle::forgetStoredForms();
    EXPECT_THAT(PasswordHandle::formOfNobody(), testing::HasSubstr(configured));
}

TEST_F(Ciphers, AgentFormMatchesButEmptyAndExorbitantFormsNeverDo)
{
    EXPECT_TRUE(accepts(NerbAESCipher::encrypt("Us3r-Secret"), "Us3r-Secret"));
    EXPECT_FALSE(accepts(NerbAESCipher::encrypt("Us3r-Secret"), "other"));
    EXPECT_FALSE(accepts(NerbAESCipher::encrypt(""), ""));
    EXPECT_FALSE(accepts("", "Us3r-Secret"));
    EXPECT_FALSE(accepts(std::string(64, '0') + "$argon2id$2000000000$2000000000$" + std::string(32, '0'), "x"));
}

TEST_F(Ciphers, RsaCarriesSecretsBothWaysAndKeepsItsKeyOverARestart)
{
    std::string serverKey;
    ASSERT_EQ(NerbRSACipher::getRSAPublicKey(serverKey), 0);
    Nerbsm::PasswordString sent = EPassword::toPasswordString(NerbRSACipher::encryptWithPubKey("ne-pwd", serverKey));
    platform.emplace(root.path());

    Nerbsm::PasswordString plain;
    ASSERT_EQ(EPassword::decryptWithRSAPrivateKey(sent, plain), 0);
    EXPECT_EQ(EPassword::bytesOf(plain), "ne-pwd");
    sent[7] ^= 1;
    EXPECT_NE(EPassword::decryptWithRSAPrivateKey(sent, plain), 0);
    EXPECT_EQ(plain.length(), 0U);
    EXPECT_NE(EPassword::decryptWithRSAPrivateKey({}, plain), 0);

    const auto client = NerbRSACipher::generateKeyPair();
    const std::string data(1000, 'd');
    const std::string answer = NerbRSACipher::encryptAESWithPubKey(data, client.publicKey);
    EXPECT_EQ(NerbRSACipher::decryptAESWithPrivateKey(answer, client.privateKey), data);
    EXPECT_EQ(NerbRSACipher::decryptAESWithPrivateKey(answer.substr(0, 300), client.privateKey), std::nullopt);
    EXPECT_EQ(NerbRSACipher::encryptAESWithPubKey(data, "no key"), "");
    EXPECT_EQ(NerbRSACipher::encryptAESWithPubKey(data, NerbRSACipher::generateKeyPair(1024).publicKey), "");
}

} // namespace
