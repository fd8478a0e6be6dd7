# Port settings, channel commands, modem signals and controller set-up: one
# binary per profile from the same sources. The request tests run under the
# board simulator and assert what reached the driver through its trace.
set(TIDE_SETTINGS_RACK ${CMAKE_CURRENT_SOURCE_DIR}/settings_rack.json)
foreach(profile IN LISTS TIDE_PROFILES)
  tide_add_gtest(NAME settings_baud_table_test_${profile}
    SOURCES settings_baud_table_test.cpp
    LIBS board_${profile})
  tide_add_gtest(NAME settings_port_test_${profile}
    SOURCES settings_port_test.cpp settings_channel_test.cpp
    LIBS board_${profile} tide_test_support
    SIM RACK ${TIDE_SETTINGS_RACK})
  tide_add_gtest(NAME modem_signals_test_${profile}
    SOURCES modem_signals_test.cpp
    LIBS board_${profile} tide_test_support
    SIM RACK ${TIDE_SETTINGS_RACK})
  tide_add_gtest(NAME controller_setup_test_${profile}
    SOURCES controller_initasic_test.cpp controller_pcifind_test.cpp controller_requests_test.cpp
    LIBS board_${profile} tide_test_support
    SIM RACK ${TIDE_SETTINGS_RACK})
  tide_add_gtest(NAME controller_threads_test_${profile}
    SOURCES controller_threads_test.cpp
    LIBS board_${profile} tide_test_support
    SIM RACK ${TIDE_SETTINGS_RACK}
    LABELS threaded)
endforeach()
