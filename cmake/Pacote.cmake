# The Debian package (scripts/pacote.sh runs `cpack -G DEB` over a Release build).
#
# Installed layout, with CMAKE_INSTALL_PREFIX /usr:
#   lib/velarix/      the program files: VovoRoziderure (window program), velarix,
#                     velarix-sefaz-sim (install() rules in their own folders)
#   bin/              velarix, velarix-sefaz-sim and velarix-janela (the window program):
#                     links to lib/velarix, whose real folder the programs look beside
#   share/velarix/    the shipped resources, read-only: Schemas/NFe, NFeServicos.ini,
#                     tabelas, Report, icp-brasil, atualizacao/chave-publica.pem, db
#   share/applications/velarix.desktop, share/icons/hicolor/*/apps/velarix.*,
#   share/man/man1/*.1.gz, share/doc/velarix/{copyright,changelog.gz}
# Writable data (settings, key, database, logs, documents) goes to the user's data folder
# (THelperSystem::doPastaPrograma).
set(VELARIX_PASTA_LIB lib/velarix)
set(VELARIX_PASTA_RECURSOS share/velarix)
set(VELARIX_MANTENEDOR "Equipe Velarix <velarix@example.com>" CACHE STRING
    "Mantenedor do pacote Debian")

install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/
        DESTINATION ${VELARIX_PASTA_RECURSOS}
        PATTERN "velarix.desktop" EXCLUDE
        PATTERN "icones" EXCLUDE
        PATTERN "man" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/resources/velarix.desktop DESTINATION share/applications)
foreach(tamanho 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icones/velarix-${tamanho}.png
          DESTINATION share/icons/hicolor/${tamanho}x${tamanho}/apps RENAME velarix.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/resources/icones/velarix.svg
        DESTINATION share/icons/hicolor/scalable/apps)

# Links in bin/ to the program files (relative, so the package can live under any prefix).
set(VELARIX_LIGACOES ${CMAKE_BINARY_DIR}/pacote-ligacoes)
file(MAKE_DIRECTORY ${VELARIX_LIGACOES})
foreach(par "velarix:velarix" "velarix-sefaz-sim:velarix-sefaz-sim" "velarix-janela:VovoRoziderure")
  string(REPLACE ":" ";" par "${par}")
  list(GET par 0 nome)
  list(GET par 1 alvo)
  file(CREATE_LINK ../${VELARIX_PASTA_LIB}/${alvo} ${VELARIX_LIGACOES}/${nome} SYMBOLIC)
  install(FILES ${VELARIX_LIGACOES}/${nome} DESTINATION bin)
endforeach()

# Manual pages and the changelog, compressed as Debian wants them (gzip -9n: no name or
# time stamp in the archive, so two builds give the same bytes).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(VELARIX_COMPRIMIDOS "")
foreach(pagina velarix velarix-janela velarix-sefaz-sim)
  set(saida ${CMAKE_BINARY_DIR}/pacote-man/${pagina}.1.gz)
  add_custom_command(OUTPUT ${saida}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/pacote-man
    COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_SOURCE_DIR}/resources/man/${pagina}.1 > ${saida}
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/man/${pagina}.1
    VERBATIM)
  list(APPEND VELARIX_COMPRIMIDOS ${saida})
  install(FILES ${saida} DESTINATION share/man/man1)
endforeach()
set(changelog ${CMAKE_BINARY_DIR}/pacote-doc/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/pacote-doc
  COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_SOURCE_DIR}/docs/pacote/changelog > ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/pacote/changelog
  VERBATIM)
list(APPEND VELARIX_COMPRIMIDOS ${changelog})
add_custom_target(velarix_pacote_docs ALL DEPENDS ${VELARIX_COMPRIMIDOS})
install(FILES ${changelog} ${CMAKE_SOURCE_DIR}/docs/pacote/copyright DESTINATION share/doc/velarix)

# CPack: one amd64 .deb named velarix_<version>_amd64.deb.
# `cmake --install` and cpack take what scripts/pacote.sh built, without building every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velarix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velarix")
set(CPACK_PACKAGE_CONTACT "${VELARIX_MANTENEDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emissor de NF-e (modelo 55) para pequenas empresas")
set(CPACK_PACKAGE_DESCRIPTION
    "Velarix emite a Nota Fiscal Eletrônica (modelo 55, leiaute 4.00, com os grupos
IBS/CBS da reforma tributária): cadastros de emitentes, clientes e produtos,
digitação da nota com os impostos calculados, assinatura com certificado
ICP-Brasil, validação pelo XSD, envio à SEFAZ, DANFE, e-mail, cancelamento,
carta de correção e inutilização. Traz o programa de janelas (velarix-janela),
a ferramenta de linha de comando velarix e o simulador local da SEFAZ
(velarix-sefaz-sim). O banco de dados padrão é o Firebird embarcado.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELARIX_MANTENEDOR}")
# The libraries the program files link, as dpkg-shlibdeps finds them ...
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ... and what they load at run time without linking it: the Qt SQL driver of the default
# database and the Firebird embedded engine it runs on.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-ibase, firebird3.0-server-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libengine-pkcs11-openssl, fonts-dejavu-core, qt6-translations-l10n, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS
    "libqt6sql6-psql, libqt6sql6-sqlite, libqt6sql6-mysql, libqt6sql6-odbc, firebird3.0-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
