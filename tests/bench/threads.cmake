# Card, port and EEPROM dump threads; key monitor and statistics threads.
if(TARGET tidesim)
  # One port's passes on the fast clock: block pauses, 10 s waits, stops.
  tide_add_gtest(NAME bench_port_thread_test
    SOURCES threads_port_test.cpp
    LIBS bench_core SIM SPEED 20)
endif()
if(TARGET tidesim)
  tide_add_gtest(NAME bench_card_thread_test
    SOURCES threads_card_test.cpp
    LIBS bench_core SIM SPEED 20 LABELS threaded)
endif()
if(TARGET tidesim)
  tide_add_gtest(NAME bench_key_monitor_test
    SOURCES threads_keys_test.cpp
    LIBS bench_core SIM SPEED 20 LABELS threaded)
endif()
if(TARGET tidesim)
  # The statistics and key threads only sleep on the simulator's clock.
  tide_add_gtest(NAME bench_statistics_test
    SOURCES threads_stats_test.cpp
    LIBS bench_core SIM SPEED 20 LABELS threaded)
endif()
