# Fails when the last 8 bytes of ${RUNNER} read as a valid patch-length
# trailer (a little-endian signed 64-bit value from 1 to size - 8).
file(SIZE "${RUNNER}" size)
if(size LESS 8)
  return()
endif()
math(EXPR offset "${size} - 8")
file(READ "${RUNNER}" tail OFFSET ${offset} LIMIT 8 HEX)
# Little-endian bytes to a big-endian hex number.
set(value "")
foreach(i RANGE 7 0 -1)
  math(EXPR at "${i} * 2")
  string(SUBSTRING "${tail}" ${at} 2 byte)
  string(APPEND value "${byte}")
endforeach()
string(SUBSTRING "${value}" 0 1 top)
# A set top bit is a negative value: never a valid length.
if(top MATCHES "[89a-fA-F]")
  return()
endif()
math(EXPR length "0x${value}")
if(length GREATER_EQUAL 1 AND length LESS_EQUAL offset)
  message(FATAL_ERROR "${RUNNER}: its last 8 bytes read as a patch length of ${length}")
endif()
