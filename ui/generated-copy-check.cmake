# The committed copy of the generated interface files (ui/generated/) against this build's: the
# interface is type-checked and unit-tested from the copy without a back-end build, so a copy that lags
# behind the command table would let a wrong type pass. Run with -DBUILT=<build's folder> -DCOMMITTED=<ui/generated>.
set(stale "")
foreach(name bindings.js bindings.d.ts model-lookup.ts remove-words.ts recovery-files.ts)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${BUILT}/${name}" "${COMMITTED}/${name}" RESULT_VARIABLE differs)
  if(differs)
    list(APPEND stale "${name}")
  endif()
endforeach()
if(stale)
  list(JOIN stale ", " names)
  message(FATAL_ERROR "ui/generated/ lags behind the build's generated files (${names}); refresh it with "
                      "`cmake --build --preset dev --target tamrix_ui_refresh_generated` and commit it.")
endif()
