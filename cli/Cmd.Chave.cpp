// `velarix chave compor ...` prints the 44-digit access key of the given parts;
// `velarix chave validar KEY` prints "OK" or the reason the key is invalid (exit 1).
#include "cli/Comando.h"

#include "engine/model/NFe.Chave.h"

namespace {

// Composes or checks an NF-e access key, depending on the first word. doChave strips that word and
// hands the rest to doCompor, which demands all eight options before it calls ComporChaveAcesso,
// or to MotivoChaveInvalida. An empty reason from the latter means a valid key and decides both
// the printed text and the exit code.
const char *const kUsoChave =
    "Uso: velarix chave compor --cuf .. --emissao AAAA-MM-DD --doc .. --modelo .. --serie .. "
    "--numero .. --tpemis .. --cnf ..\n"
    "     velarix chave validar CHAVE\n";

int doCompor(const QStringList &aArgs) {
  const QStringList obrigatorias = {QStringLiteral("--cuf"),    QStringLiteral("--emissao"),
                                    QStringLiteral("--doc"),    QStringLiteral("--modelo"),
                                    QStringLiteral("--serie"),  QStringLiteral("--numero"),
                                    QStringLiteral("--tpemis"), QStringLiteral("--cnf")};
  for (const QString &opcao : obrigatorias)
    if (ValorOpcao(aArgs, opcao).isEmpty()) {
      Erro() << "Informe " << opcao << ".\n"
             << "Uso: velarix chave compor --cuf 35 --emissao 2025-03-14 --doc CNPJ --modelo 55 "
                "--serie 1 --numero 123 --tpemis 1 --cnf 12345678\n";
      return 2;
    }
  const QDate emissao =
      QDate::fromString(ValorOpcao(aArgs, QStringLiteral("--emissao")), Qt::ISODate);
  // Also refuses well-formed dates that do not exist, such as 2025-02-30.
  if (!emissao.isValid()) {
    Erro() << "Data de emissão inválida (use AAAA-MM-DD).\n";
    return 2;
  }
  // Numbers lose their leading zeros here: --cnf 00001234 becomes 1234. --doc is passed as text
  // instead, so its zeros survive.
  auto inteiro = [&](const char *aOpcao) {
    return ValorOpcao(aArgs, QString::fromLatin1(aOpcao)).toInt();
  };
  Saida() << ComporChaveAcesso(inteiro("--cuf"), ValorOpcao(aArgs, QStringLiteral("--doc")),
                               inteiro("--serie"), -1, inteiro("--modelo"), inteiro("--cnf"),
                               inteiro("--tpemis"), inteiro("--numero"), emissao)
          << "\n";
  return 0;
}

int doChave(const QStringList &aArgs) {
  const QString acao = aArgs.value(0);
  if (acao == QLatin1String("compor")) return doCompor(aArgs.mid(1));
  if (acao == QLatin1String("validar") && aArgs.size() >= 2) {
    // The words are joined without a separator, so a key typed in groups, such as "3525 0312 ...",
    // is checked as one.
    const QString motivo = MotivoChaveInvalida(aArgs.mid(1).join(QString()));
    Saida() << (motivo.isEmpty() ? QStringLiteral("OK") : motivo) << "\n";
    return motivo.isEmpty() ? 0 : 1;
  }
  Erro() << kUsoChave;
  return 2;
}

} // namespace

VELARIX_COMANDO("chave", "compõe ou valida a chave de acesso da NF-e", doChave);
VELARIX_USO_DE("chave", kUsoChave);
