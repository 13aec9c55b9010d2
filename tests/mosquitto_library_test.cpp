// libmosquitto loaded at run time: the functions of the library found by name, and a clear reason
// when the file or one of them is missing.
#include "outputs/mosquitto_library.h"

#include <gtest/gtest.h>

#include <string>

#include "outputs/mqtt_output.h"

namespace {

TEST(MosquittoLibrary, AMissingFileIsNamedInTheProblem) {
  std::string problem;
  EXPECT_EQ(LoadMosquitto("libmosquitto-absent.so.1", problem), nullptr);
  EXPECT_NE(problem.find("the MQTT library cannot be loaded: "), std::string::npos) << problem;
  EXPECT_NE(problem.find("libmosquitto-absent.so.1"), std::string::npos) << problem;
}

TEST(MosquittoLibrary, ALibraryWithoutItsFunctionsIsRefused) {
  std::string problem;
  EXPECT_EQ(LoadMosquitto("libm.so.6", problem), nullptr);
  EXPECT_EQ(problem, "the MQTT library has no mosquitto_lib_init");
}

TEST(MosquittoLibrary, TheInstalledOneGivesEveryFunction) {
  std::string problem;
  const MosquittoLibrary* library = Mosquitto(problem);
  ASSERT_NE(library, nullptr) << problem;
  EXPECT_EQ(problem, "");
  EXPECT_EQ(Mosquitto(problem), library);  // loaded once
  EXPECT_STREQ(library->connack_string(5), "Connection Refused: not authorised.");
  mosquitto* client = library->new_client(nullptr, true, nullptr);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(library->socket(client), -1);  // not connected
  EXPECT_EQ(library->want_write(client), false);
  EXPECT_EQ(library->ssl_get(client), nullptr);
  library->destroy(client);
  // Found in the OpenSSL the library brings: the name of a failed certificate check.
  ASSERT_NE(library->verify_result_text, nullptr);
  EXPECT_STREQ(library->verify_result_text(10), "certificate has expired");
}

TEST(MosquittoLibrary, TheOutputsProblemIsTheSettingsFirstThenNoneWithTheLibraryThere) {
  EXPECT_EQ(MqttOutputProblem("broker.lan"), MqttSettingProblem("broker.lan"));
  EXPECT_NE(MqttOutputProblem("broker.lan"), "");
  EXPECT_EQ(MqttOutputProblem("mqtt://127.0.0.1"), "");
}

}  // namespace
