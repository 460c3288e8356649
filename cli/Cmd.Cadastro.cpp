// velarix cadastro: saves, lists and deletes rows of the registers through the same services
// and checks as their windows (the registers are listed in Cadastro.Registros).
#include "cli/Cadastro.Registros.h"
#include "cli/Comando.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Json.h"
#include "db/Conexao.Factory.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"
#include "db/Helper.DataSet.h"
#include "db/Tabela.Memoria.h"
#include "issuing/Service.Nfe.h"
#include "registers/Service.Emissor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// The register names are read from the table at run time, so one added by another file shows up
// here without a change to this text.
void doAjuda() {
  Saida() << "Uso: velarix cadastro salvar REGISTRO ARQUIVO.json [--emitente ID]\n"
             "                        [--pfx ARQUIVO.pfx --senha SENHA]   (emitente)\n"
             "     velarix cadastro listar REGISTRO [--busca TEXTO] [--json] [--emitente ID]\n"
             "     velarix cadastro excluir REGISTRO CHAVE [--emitente ID]\n\n"
             "  REGISTRO: "
          << TRegistrosCadastro::doNomes().join(", ")
          << "\n\n"
             "  salvar   ARQUIVO tem um objeto (ou uma lista) com as colunas da tabela pelo nome;\n"
             "           com a chave preenchida altera o registro, sem ela inclui; as mesmas\n"
             "           verificações da janela de cadastro; nada é gravado se uma falhar\n"
             "  listar   os registros que a janela de consulta mostra para a busca\n"
             "  excluir  aplica as regras de exclusão da janela\n"
             "  --emitente  emissor atual (sem ele, o emissor padrão)\n";
}

// The reference points into the register table and stays valid for the whole command. An unknown
// name raises an error that lists the accepted ones.
const TRegistroCadastro &Registro(const QString &aNome) {
  const TRegistroCadastro *r = TRegistrosCadastro::doLocalizar(aNome);
  if (!r)
    throw EVelarix(QStringLiteral("Cadastro desconhecido: %1 (use %2) !")
                       .arg(aNome, TRegistrosCadastro::doNomes().join(", ")));
  return *r;
}

// Opens the program's database and picks the current emitter.
TContextoCadastro doPreparaBanco(const QStringList &aArgs) {
  // The data module comes first because the default emitter is looked up through its connection.
  TdmDados *dados = TdmDados::doCria(TFactoryConexao::New());
  TContextoCadastro x;
  x.Args = aArgs;
  const QString emitente = ValorOpcao(aArgs, QStringLiteral("--emitente"));
  if (!emitente.isEmpty()) {
    bool ok = false;
    x.IdEmpresa = emitente.toInt(&ok);
    // Both tests are needed: "abc" fails to convert, while "0" and "-3" convert but are no
    // emitter's number.
    if (!ok || x.IdEmpresa <= 0) throw EVelarix(QStringLiteral("Emissor inválido: %1 !").arg(emitente));
  } else {
    x.IdEmpresa = TServiceEmissor::doEmissorPadrao(dados->fConexao);
  }
  // The same id goes into the shared data module and into the context given to the register's
  // callbacks, so the two cannot disagree within a command.
  dados->fIdEmpresaEmissora = x.IdEmpresa;
  dados->doCarregaEmissores();
  return x;
}

// Text keys pass unchanged. Otherwise the whole text must be a 64-bit integer: "12" gives 12,
// while "12a", "1.5" and an empty text are refused.
QVariant ValorChave(const TRegistroCadastro &r, const QString &aTexto) {
  if (r.ChaveTexto) return aTexto;
  bool ok = false;
  const qlonglong v = aTexto.toLongLong(&ok);
  if (!ok) throw EVelarix(QStringLiteral("Chave inválida: %1 !").arg(aTexto));
  return v;
}

// The order of the tests matters. Null comes first, so it clears a column of whatever type; blobs
// come before strings because their content arrives as base64 text. Other strings are returned as
// they are, even for numeric columns, and true or false becomes 1 or 0.
QVariant ValorJson(const QJsonValue &v, const TCampo *aCampo) {
  if (v.isNull() || v.isUndefined()) return QVariant();
  if (aCampo->IsBlob()) return QByteArray::fromBase64(v.toString().toLatin1());
  if (v.isString()) return v.toString();
  if (v.isBool()) return v.toBool() ? 1 : 0;
  switch (aCampo->Tipo()) {
  case QMetaType::Int:
  case QMetaType::LongLong:
  case QMetaType::Short:
    // Whole numbers inside the column's range only: a wrapped or rounded value is refused.
    return TServiceNfe::doInteiroJson(v, aCampo);
  default:
    break;
  }
  if (v.isDouble()) {
    const double d = v.toDouble();
    // Whole numbers for a text column go through an integer because QString::number keeps only six
    // significant digits of a double: 13010000 is stored as "13010000", not "1.301e+07". A value
    // such as 12.5 becomes "12.5".
    if (aCampo->IsTexto()) return d == qlonglong(d) ? QString::number(qlonglong(d)) : QString::number(d);
    return d;
  }
  throw EVelarix(QStringLiteral("Valor inválido para a coluna %1 !").arg(aCampo->Nome()));
}

// Saves one object: the key decides between change and inclusion, then the file's columns,
// Preparar and Gravar follow in that order. It opens no transaction itself; doSalvar holds one
// around all objects.
QString doSalvaObjeto(const TRegistroCadastro &r, const QJsonObject &aObjeto, const TContextoCadastro &x) {
  TTabelaMemoria cds;
  QJsonValue chave;
  // The key column is searched first and without regard to case, since the object may spell it
  // "id_pessoa" and list it anywhere.
  for (auto it = aObjeto.begin(); it != aObjeto.end(); ++it)
    if (it.key().compare(r.Chave, Qt::CaseInsensitive) == 0) chave = it.value();
  bool existente = false;
  // A missing key, a null and an empty string all mean a new row.
  if (!chave.isNull() && !chave.isUndefined() && !(chave.isString() && chave.toString().isEmpty())) {
    // Format 'f' with no decimals keeps a large numeric key intact: 1234567 stays "1234567", where
    // the default format would give "1.23457e+06" and ValorChave would refuse it.
    const QVariant k = ValorChave(r, chave.isString() ? chave.toString() : QString::number(chave.toDouble(), 'f', 0));
    r.CarregaPorChave(k, &cds);
    existente = !cds.IsVazia();
    // A given key that finds no row is an error where the number is not typed by the user; with
    // rcDigitada it is simply the key of a new row.
    if (!existente && r.Regra != TRegraChave::rcDigitada)
      throw EVelarix(QStringLiteral("Registro %1 não encontrado em %2 !").arg(k.toString(), r.Tabela));
  }
  if (existente) {
    cds.Edit();
  } else {
    // The fields must exist before Append can add a row to them. Defaults are set before the
    // file's columns, so the file overrides them.
    r.CarregaCampos(&cds);
    cds.Append();
    if (r.Novo) r.Novo(&cds, x);
  }
  for (auto it = aObjeto.begin(); it != aObjeto.end(); ++it) {
    TCampo *campo = cds.FindField(it.key());
    // A misspelled column stops the save instead of being dropped silently.
    if (!campo) throw EVelarix(QStringLiteral("Coluna %1 não existe em %2 !").arg(it.key(), r.Tabela));
    // The key of an existing row is not assigned again, so a save cannot renumber it.
    if (existente && campo->Nome().compare(r.Chave, Qt::CaseInsensitive) == 0) continue;
    // A filled key would have raised the error above, so only a null or empty one gets here;
    // skipping it keeps that blank from overwriting the row's key field.
    if (!existente && r.Regra != TRegraChave::rcDigitada && campo->Nome().compare(r.Chave, Qt::CaseInsensitive) == 0)
      continue;
    campo->doAtribui(ValorJson(it.value(), campo));
  }
  // Runs after the file's columns, so a password given with --senha wins over one in the file.
  if (r.Preparar) r.Preparar(&cds, x);
  const QStringList avisos = r.Gravar(&cds, x);
  for (const QString &a : avisos)
    Erro() << "ALERTA: " << a << "\n";
  // The key is read after Gravar, so a number assigned to the row during the save is the one
  // shown.
  return (existente ? QStringLiteral("Alterado: ") : QStringLiteral("Incluído: ")) + r.Nome + " " +
         cds.FieldByName(r.Chave)->AsString();
}

// aPos[0] is the action itself, hence three words. Reading the file and checking its shape come
// before the database is opened, so bad JSON fails early.
int doSalvar(const QStringList &aPos, const QStringList &aArgs) {
  if (aPos.size() < 3) throw EVelarix(QStringLiteral("Informe o REGISTRO e o ARQUIVO.json !"));
  const TRegistroCadastro &r = Registro(aPos[1]);
  QFile f(aPos[2]);
  if (!f.open(QIODevice::ReadOnly)) throw EVelarix(QStringLiteral("Não foi possível ler %1 !").arg(aPos[2]));
  QJsonParseError erro{};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &erro);
  if (doc.isNull()) throw EVelarix(QStringLiteral("JSON inválido em %1: %2 !").arg(aPos[2], erro.errorString()));
  QList<QJsonObject> objetos;
  if (doc.isObject()) {
    // A single object is treated as a list of one. An empty list is accepted: nothing is saved and
    // the command ends with 0.
    objetos << doc.object();
  } else {
    for (const QJsonValue &v : doc.array()) {
      if (!v.isObject()) throw EVelarix(QStringLiteral("A lista deve conter objetos !"));
      objetos << v.toObject();
    }
  }
  const TContextoCadastro x = doPreparaBanco(aArgs);
  QStringList feitos;
  {
    // Every row or none: the whole file is one transaction.
    TGuardaTransacao transacao(dmDados()->fConexao);
    // An exception from one object leaves the block before doConfirma: if the third of five fails,
    // the first two are not kept either.
    for (const QJsonObject &o : objetos)
      feitos << doSalvaObjeto(r, o, x);
    transacao.doConfirma();
  }
  // Printed only after the confirmation, so no row is announced that was then undone.
  for (const QString &f : feitos)
    Saida() << f << "\n";
  // doPreparaBanco loaded the emitters before the save, so the list is read again to include the
  // change.
  if (r.Nome == QStringLiteral("emitente")) dmDados()->doCarregaEmissores();
  return 0;
}

// Null is tested before the secret names, so a reader can tell an unset secret from a masked one.
// The mask comes before the blob test, so not even the size of a secret is shown.
QJsonValue JsonDoCampo(const TCampo *c) {
  if (c->IsNulo()) return QJsonValue();
  if (THelperDataSet::IsNomeSecreto(c->Nome())) return QStringLiteral("********");
  if (c->IsBlob()) return QStringLiteral("%1 bytes").arg(c->AsBytes().size());
  if (c->IsNumerico()) return THelperJson::doNumero(c->Valor());
  return c->AsString();
}

int doListar(const QStringList &aPos, const QStringList &aArgs) {
  if (aPos.size() < 2) throw EVelarix(QStringLiteral("Informe o REGISTRO !"));
  const TRegistroCadastro &r = Registro(aPos[1]);
  const TContextoCadastro x = doPreparaBanco(aArgs);
  TTabelaMemoria cds;
  // The search text is put in upper case before it reaches the service; without --busca it is
  // empty.
  r.Listar(ValorOpcao(aArgs, QStringLiteral("--busca")).toUpper(), &cds, x);
  // The JSON form gives every field the search returned, with names in upper case, while the table
  // below prints only ColunasLista.
  if (IsOpcao(aArgs, QStringLiteral("--json"))) {
    QJsonArray linhas;
    for (cds.First(); !cds.Eof(); cds.Next()) {
      QJsonObject o;
      for (int i = 0; i < cds.QtdeCampos(); ++i)
        o.insert(cds.Campo(i)->Nome().toUpper(), JsonDoCampo(cds.Campo(i)));
      linhas << o;
    }
    Saida() << QString::fromUtf8(QJsonDocument(linhas).toJson(QJsonDocument::Indented));
    return 0;
  }
  Saida() << r.ColunasLista.join('\t') << "\n";
  for (cds.First(); !cds.Eof(); cds.Next()) {
    QStringList valores;
    for (const QString &c : r.ColunasLista)
      valores << cds.FieldByName(c)->TextoExibicao();
    Saida() << valores.join('\t') << "\n";
  }
  if (r.Nome == QStringLiteral("emitente")) Saida() << TServiceEmissor::doTotalizaEmissores() << "\n";
  // Only the table form says this; with --json an empty result is an empty list.
  if (cds.IsVazia()) Saida() << "Não existem registros\n";
  return 0;
}

int doExcluir(const QStringList &aPos, const QStringList &aArgs) {
  if (aPos.size() < 3) throw EVelarix(QStringLiteral("Informe o REGISTRO e a CHAVE !"));
  const TRegistroCadastro &r = Registro(aPos[1]);
  const TContextoCadastro x = doPreparaBanco(aArgs);
  const QVariant chave = ValorChave(r, aPos[2]);
  TTabelaMemoria cds;
  // Loaded only to see whether the row exists, so a wrong key is reported instead of passing for a
  // successful delete.
  r.CarregaPorChave(chave, &cds);
  if (cds.IsVazia()) throw EVelarix(QStringLiteral("Registro %1 não encontrado em %2 !").arg(aPos[2], r.Tabela));
  r.Excluir(chave, x);
  if (r.Nome == QStringLiteral("emitente")) dmDados()->doCarregaEmissores();
  Saida() << "Excluído: " << r.Nome << " " << aPos[2] << "\n";
  return 0;
}

// Exit codes: 0 for requested help, 1 when no argument was given, 2 for an unknown action;
// otherwise the action's own result.
int doComandoCadastro(const QStringList &aArgs) {
  if (aArgs.isEmpty() || IsOpcao(aArgs, QStringLiteral("--help")) || IsOpcao(aArgs, QStringLiteral("-h"))) {
    doAjuda();
    return aArgs.isEmpty() ? 1 : 0;
  }
  // Options that take a value are named here so that the value is not counted as a word: in
  // "--busca excluir", "excluir" is search text, not the action.
  const QStringList pos = Posicionais(
      aArgs, {QStringLiteral("--emitente"), QStringLiteral("--busca"), QStringLiteral("--pfx"), QStringLiteral("--senha")});
  const QString acao = pos.value(0);
  if (acao == QStringLiteral("salvar")) return doSalvar(pos, aArgs);
  if (acao == QStringLiteral("listar")) return doListar(pos, aArgs);
  if (acao == QStringLiteral("excluir")) return doExcluir(pos, aArgs);
  Erro() << "Ação desconhecida: " << acao << "\n";
  doAjuda();
  return 2;
}
} // namespace

VELARIX_COMANDO("cadastro", "inclui, altera, lista e exclui emitentes, clientes e cadastros auxiliares",
                doComandoCadastro);
VELARIX_AJUDA_PROPRIA("cadastro");
