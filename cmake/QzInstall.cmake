# What `cmake --install` puts under the prefix: the three libraries and their public headers, the
# console program (and the window program once it exists), pkg-config files, a CMake package with
# imported targets (QZ32::QZDap, QZ32::QZ_MCU_DLL, QZ32::Zorlib), and a udev rule for the probe.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(qz_package QZ32Programmer)
set(qz_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${qz_package})
set(qz_install_libraries QZDap QZ_MCU_DLL Zorlib)

# The probe's vendor id for the udev rule. Its default is the library's own default setting,
# read from the source so that the two cannot drift apart.
file(STRINGS ${CMAKE_SOURCE_DIR}/probe/probe_settings.h qz_vendor_line
     REGEX "kDefaultProbeVendorId = 0x[0-9A-Fa-f]+")
if(NOT qz_vendor_line MATCHES "= (0x[0-9A-Fa-f]+)")
    message(FATAL_ERROR "kDefaultProbeVendorId not found in probe/probe_settings.h (the udev rule takes its default from it)")
endif()
set(QZ_PROBE_VENDOR_ID ${CMAKE_MATCH_1} CACHE STRING
    "USB vendor id of the probe in the installed udev rule (hex); the library's default setting is ${CMAKE_MATCH_1}")
set(QZ_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING
    "Where the udev rule is installed (relative: under the prefix); udev reads /usr/lib/udev/rules.d and /etc/udev/rules.d")
if(NOT QZ_PROBE_VENDOR_ID MATCHES "^(0[xX])?([0-9A-Fa-f]?[0-9A-Fa-f]?[0-9A-Fa-f]?[0-9A-Fa-f])$")
    message(FATAL_ERROR "QZ_PROBE_VENDOR_ID must be a hex number of 1 to 4 digits, not '${QZ_PROBE_VENDOR_ID}'")
endif()
math(EXPR qz_vendor_value "0x${CMAKE_MATCH_2}" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" qz_vendor_hex "${qz_vendor_value}")
string(LENGTH "${qz_vendor_hex}" qz_vendor_digits)
while(qz_vendor_digits LESS 4)
    string(PREPEND qz_vendor_hex "0")
    math(EXPR qz_vendor_digits "${qz_vendor_digits} + 1")
endwhile()
string(TOLOWER "${qz_vendor_hex}" QZ_UDEV_VENDOR_ID)  # udev compares the sysfs text: 4 lowercase digits
configure_file(${CMAKE_SOURCE_DIR}/packaging/udev/70-zorvek-probe.rules.in
               ${CMAKE_BINARY_DIR}/packaging/70-zorvek-probe.rules @ONLY)

# Installed programs find the libraries beside them in the prefix, wherever it is.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(qz_program_rpath "${CMAKE_INSTALL_LIBDIR}")
else()
    file(RELATIVE_PATH qz_bin_to_lib /qz/${CMAKE_INSTALL_BINDIR} /qz/${CMAKE_INSTALL_LIBDIR})
    set(qz_program_rpath "$ORIGIN/${qz_bin_to_lib}")
endif()

# The libraries' include directories name the source tree; the installed targets use the
# installed headers instead.
foreach(library ${qz_install_libraries})
    get_target_property(dirs ${library} INTERFACE_INCLUDE_DIRECTORIES)
    set(build_dirs "")
    foreach(dir IN LISTS dirs)
        if(dir MATCHES "^\\$<")
            list(APPEND build_dirs "${dir}")
        elseif(dir)
            list(APPEND build_dirs "$<BUILD_INTERFACE:${dir}>")
        endif()
    endforeach()
    set_target_properties(${library} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${build_dirs}")
endforeach()
# libZorlib.so finds the other two beside it (the others need only system libraries, and a file
# built without a run path has no room for one).
set_target_properties(Zorlib PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ${qz_install_libraries} EXPORT ${qz_package}Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/probe/include/QZDap.h ${CMAKE_SOURCE_DIR}/probe/include/QZDapAccess.h
              ${CMAKE_SOURCE_DIR}/proglib/include/Zorlib.h
              ${CMAKE_SOURCE_DIR}/chipdb/qz_mcu_dll.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

foreach(program Zorvek_CLI Zorvek)
    if(TARGET ${program})
        set_target_properties(${program} PROPERTIES INSTALL_RPATH "${qz_program_rpath}")
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()
# The option-byte descriptions beside the window program, where its editor looks for them.
if(TARGET Zorvek AND QZ_OPTION_DESCRIPTIONS_DIR)
    install(DIRECTORY ${QZ_OPTION_DESCRIPTIONS_DIR}/ DESTINATION ${CMAKE_INSTALL_BINDIR}/OptionBytesXML)
endif()

# pkg-config files that find the prefix from their own place, so any --prefix works.
set(qz_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH QZ_PC_PREFIX_FROM_PCDIR /qz/${qz_pc_dir} /qz)
string(REGEX REPLACE "/$" "" QZ_PC_PREFIX_FROM_PCDIR "${QZ_PC_PREFIX_FROM_PCDIR}")
foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
        set(QZ_PC_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
        set(QZ_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
endforeach()
foreach(library ${qz_install_libraries})
    configure_file(${CMAKE_SOURCE_DIR}/packaging/${library}.pc.in ${CMAKE_BINARY_DIR}/packaging/${library}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/${library}.pc DESTINATION ${qz_pc_dir})
endforeach()

install(EXPORT ${qz_package}Targets NAMESPACE QZ32:: DESTINATION ${qz_package_dir})
configure_package_config_file(${CMAKE_SOURCE_DIR}/packaging/${qz_package}Config.cmake.in
                              ${CMAKE_BINARY_DIR}/packaging/${qz_package}Config.cmake
                              INSTALL_DESTINATION ${qz_package_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/${qz_package}ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${qz_package}Config.cmake
              ${CMAKE_BINARY_DIR}/packaging/${qz_package}ConfigVersion.cmake
        DESTINATION ${qz_package_dir})

install(FILES ${CMAKE_BINARY_DIR}/packaging/70-zorvek-probe.rules DESTINATION ${QZ_UDEV_RULES_DIR})
